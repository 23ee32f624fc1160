#!/usr/bin/env bash
# Installs what VelCounter needs on Debian 12, and nothing when everything is
# there already.
#
#   scripts/setup.sh           what building and running need, with the
#                              try-out web space (scripts/run.sh)
#   scripts/setup.sh --tests   that and what the tests, the sanitizer runs,
#                              clang-tidy, the fuzzers and the package check
#                              need (scripts/test.sh and the others)
set -euo pipefail

tests=0
for arg in "$@"; do
    case "$arg" in
    --tests) tests=1 ;;
    *)
        echo "usage: scripts/setup.sh [--tests]" >&2
        exit 2
        ;;
    esac
done

# Building and running the program, and the try-out web space (an FTP server
# on pyftpdlib and PHP's own web server).
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-declarative-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
    libcurl4-openssl-dev libssh-dev libssl-dev libjpeg-dev qtkeychain-qt6-dev libsecret-1-0
    fonts-noto-cjk fonts-ipafont-gothic qt6-translations-l10n
    python3 python3-pyftpdlib php-cli php-mbstring
)

# The tests: Apache, PHP's CGI and FastCGI programs and the clock moved under
# the counter; FTPS certificates; sshd for SFTP; a virtual display with a
# window manager; the keyring; the accessibility bus and a screen reader's
# view of the window; the package checks; clang for clang-tidy and the
# fuzzers; the libraries of the FTP servers unpacked below.
test_packages=(
    git libxcb1-dev xvfb xauth openbox
    clang libclang-rt-14-dev clang-format clang-tidy
    python3-openssl openssl faketime libfaketime curl
    openssh-server openssh-client
    libwrap0 libmemcached11 libmemcachedutil2 libpcre2-posix3 libhiredis0.14 libsodium23
    apache2 apache2-utils libapache2-mod-php8.2 php8.2-cgi php8.2-fpm libfcgi-bin
    lintian desktop-file-utils appstream
    gnome-keyring dbus libsecret-tools
    at-spi2-core python3-pyatspi
)
if [ "$tests" = 1 ]; then
    packages+=("${test_packages[@]}")
fi

# vsftpd, ProFTPD (with mod_tls) and Pure-FTPd for the FTPS tests. The packages conflict
# and would start system services, so they are unpacked side by side into a
# folder of their own (their libraries are in the list above); the tests
# start them on loopback ports.
servers_dir=${VEL_TEST_SERVERS:-/opt/velcounter-test-servers}
server_packages=(vsftpd proftpd-core proftpd-mod-crypto pure-ftpd pure-ftpd-common)

unpack_servers() {
    if [ "$tests" != 1 ]; then
        return 0
    fi
    if [ -x "$servers_dir/usr/sbin/vsftpd" ] && [ -x "$servers_dir/usr/sbin/proftpd" ] \
        && [ -e "$servers_dir/usr/lib/proftpd/mod_tls.so" ] && [ -x "$servers_dir/usr/sbin/pure-ftpd" ] \
        && [ -x "$servers_dir/usr/bin/pure-pw" ]; then
        return 0
    fi
    local download
    download=$(mktemp -d)
    chmod 755 "$download"
    (cd "$download" && apt-get download "${server_packages[@]}")
    "${sudo[@]}" mkdir -p "$servers_dir"
    for deb in "$download"/*.deb; do
        "${sudo[@]}" dpkg -x "$deb" "$servers_dir"
    done
    rm -rf "$download"
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    unpack_servers
    exit 0
fi

echo "Installing: ${missing[*]}"
# apache2 and openssh-server would start system services listening on every
# interface; the tests start their own on loopback, so the packages' services
# are not started here (a policy-rc.d of ours, removed afterwards).
policy=/usr/sbin/policy-rc.d
own_policy=
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
    "${sudo[@]}" chmod 755 "$policy"
    own_policy=1
    trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
if [ -n "$own_policy" ]; then
    "${sudo[@]}" rm -f "$policy"
    trap - EXIT
fi
unpack_servers
