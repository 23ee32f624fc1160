#!/usr/bin/env bash
# The counter page's own cost: Apache + mod_php 8.2 on loopback, 16 requests
# at a time, next to a minimal counter (one flock'd file, an answer of the
# same size). Prints views/s and the ratio, the context switches per view, the
# time of one view in php-cli and the instructions of one view; asserts nothing
# but that no view was lost and PHP logged nothing.
# Usage: scripts/page_bench.sh PAGETEXTS-PROGRAM
set -euo pipefail
pagetexts=$1
rounds=${VEL_PAGE_BENCH_ROUNDS:-5}
views=${VEL_PAGE_BENCH_VIEWS:-4000}
agent='Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36'

work=$(mktemp -d)
chmod 755 "$work"
apache_pid=
cleanup() {
    if [ -n "$apache_pid" ]; then kill "$apache_pid" 2>/dev/null || true; wait "$apache_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

site=$work/site
mkdir -p "$site"
"$pagetexts" "$site"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
modules=/usr/lib/apache2/modules
cat >"$work/httpd.conf" <<CONF
ServerRoot "$work"
PidFile "$work/httpd.pid"
DefaultRuntimeDir "$work"
ErrorLog "$work/error.log"
LogLevel warn
ServerName 127.0.0.1
Listen 127.0.0.1:$port
LoadModule php_module $modules/libphp8.2.so
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule mime_module $modules/mod_mime.so
StartServers 20
MinSpareServers 20
MaxSpareServers 40
MaxRequestWorkers 40
TypesConfig /etc/mime.types
DocumentRoot "$site"
<Directory "$site">
    Require all granted
    AllowOverride None
</Directory>
AddHandler application/x-httpd-php .php
php_admin_flag display_errors on
php_admin_value error_reporting -1
php_admin_value auto_prepend_file none
CONF
if [ "$(id -u)" -eq 0 ]; then
    printf 'User nobody\nGroup nogroup\n' >>"$work/httpd.conf"
fi
setsid apache2 -f "$work/httpd.conf" -DFOREGROUND &
apache_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
done

for page in off zone reloads robots owner all; do
    printf '0,5,0,0,0,0,0,0,0\r\n' >"$site/$page/cnt.txt"
    chmod -R a+rwX "$site/$page"
done
# The minimal counter answers as many bytes as the page.
size=$(curl -s -A "$agent" "http://127.0.0.1:$port/off/velcnt.php" | wc -c)
mkdir -p "$site/minimal"
{
    printf '<?php\n$file = fopen("cnt.txt", "r+");\nflock($file, LOCK_EX);\n$n = (int)fgets($file) + 1;\n'
    printf 'rewind($file);\nfputs($file, $n . "\\n");\nflock($file, LOCK_UN);\nfclose($file);\n'
    printf 'echo str_pad((string)$n, 9);\n?>\n'
    head -c $((size - 9)) /dev/zero | tr '\0' 'x'
} >"$site/minimal/velcnt.php"
printf '0\n' >"$site/minimal/cnt.txt"
chmod -R a+rwX "$site/minimal"

total() { # the count the file holds now
    head -n 1 "$site/$1/cnt.txt" | cut -d, -f1 | tr -d '\r\n '
}

switches() { # context switches of the Apache processes so far
    python3 - "$apache_pid" <<'PY'
import glob, sys
session, total = sys.argv[1], 0
for status in glob.glob("/proc/[0-9]*/status"):
    try:
        if open(status[:-6] + "stat").read().rsplit(")", 1)[1].split()[3] != session:
            continue
        for line in open(status):
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    except (OSError, IndexError):
        pass
print(total)
PY
}

declare -A rates waits
pages=(minimal off zone reloads robots owner all)
for page in "${pages[@]}"; do
    curl -s -o /dev/null -A "$agent" "http://127.0.0.1:$port/$page/velcnt.php" # warm the opcode cache
done
lost=0
for round in $(seq "$rounds"); do
    # Each round starts with another page, so that no page always runs
    # right after the same one.
    order=("${pages[@]:round % ${#pages[@]}}" "${pages[@]:0:round % ${#pages[@]}}")
    for page in "${order[@]}"; do
        before=$(total "$page")
        switched=$(switches)
        rate=$(ab -q -n "$views" -c 16 -H "User-Agent: $agent" "http://127.0.0.1:$port/$page/velcnt.php" 2>/dev/null |
            awk '/Requests per second/ { print $4 }')
        after=$(total "$page")
        waits[$page]="${waits[$page]:-} $(awk -v a="$switched" -v b="$(switches)" -v n="$views" 'BEGIN { printf "%.2f", (b - a) / n }')"
        if [ $((after - before)) -ne "$views" ]; then
            echo "$page, round $round: $((after - before)) of $views views counted" >&2
            lost=1
        fi
        rates[$page]="${rates[$page]:-} $rate"
    done
done

median() {
    tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
base=$(echo "${rates[minimal]}" | median)
echo "Counter page under Apache + mod_php 8.2, 16 at a time, $views views x $rounds rounds (medians:"
echo "views/s, and the Apache processes' context switches per view, which grow as views wait for the lock):"
printf '  %-22s %8.0f   %26s %5.2f\n' "minimal counter" "$base" "" "$(echo "${waits[minimal]}" | median)"
for page in off zone reloads robots owner all; do
    rate=$(echo "${rates[$page]}" | median)
    printf '  %-22s %8.0f   %.2fx the minimal counter   %5.2f\n' "page, $page" "$rate" \
        "$(awk -v a="$base" -v b="$rate" 'BEGIN { print a / b }')" "$(echo "${waits[$page]}" | median)"
done

# The same pages' own time in PHP, without the web server: php-cli with the
# opcode cache, each page run in turn in batches of 50; the fastest batch
# and the tenth percentile, which a busy machine disturbs least.
for page in minimal off zone reloads robots owner all; do
    printf '0,5,0,0,0,0,0,0,0\r\n' >"$site/$page/cnt.txt"
done
cat >"$work/loop.php" <<'PHP'
<?php
$_SERVER['REQUEST_METHOD'] = 'GET';
$_SERVER['HTTP_USER_AGENT'] = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0 Safari/537.36';
$_SERVER['SCRIPT_NAME'] = '/vel_cgi/velcnt/velcnt.php';
function velbench_view($velbench_page) { ob_start(); include $velbench_page; ob_end_clean(); }
$velbench_site = $argv[1];
$velbench_times = array();
for ($velbench_round = 0; $velbench_round < 300; $velbench_round++) {
    foreach (array_slice($argv, 2) as $velbench_name) {
        chdir("$velbench_site/$velbench_name");
        $velbench_start = hrtime(true);
        for ($velbench_n = 0; $velbench_n < 50; $velbench_n++) {
            velbench_view('velcnt.php');
        }
        $velbench_times[$velbench_name][] = (hrtime(true) - $velbench_start) / 50 / 1000;
    }
}
foreach ($velbench_times as $velbench_name => $velbench_list) {
    sort($velbench_list);
    fprintf(STDERR, "%s %.1f %.1f\n", $velbench_name, $velbench_list[0], $velbench_list[30]);
}
PHP
echo "Time of one view in PHP (php-cli, opcode cache on; fastest batch / tenth percentile, microseconds):"
php -d opcache.enable_cli=1 -d error_reporting=0 "$work/loop.php" "$site" minimal off zone reloads robots owner all 2>&1 >/dev/null |
    awk '{ printf "  %-22s %6.1f / %6.1f\n", ($1 == "minimal" ? "minimal counter" : "page, " $1), $2, $3 }'

# The same views counted in instructions, which a busy machine does not
# change: one Apache process (-X) under callgrind, counting only inside
# request handling: 1,000 views of each page, after a first request and three
# views that warm it up (the compilation they hold is under 1% of the whole).
# It keeps the user it starts as: callgrind opens its file before Apache
# would change users.
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
    echo "Instructions of one view in Apache + mod_php (callgrind, one process; thousands):"
    mkdir -p "$work/cg"
    for page in minimal off zone reloads robots owner all; do
        cg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        sed -e "s/^Listen .*/Listen 127.0.0.1:$cg_port/" -e "s|^PidFile .*|PidFile \"$work/cg.pid\"|" \
            -e '/^StartServers\|^MinSpareServers\|^MaxSpareServers\|^MaxRequestWorkers\|^User\|^Group/d' "$work/httpd.conf" >"$work/cg.conf"
        valgrind --tool=callgrind --callgrind-out-file="$work/cg/cg.out" --collect-atstart=no \
            --toggle-collect=ap_process_request apache2 -X -f "$work/cg.conf" >/dev/null 2>&1 &
        cg_pid=$!
        for _ in $(seq 300); do
            curl -s -o /dev/null "http://127.0.0.1:$cg_port/" && break
            sleep 0.2
        done
        for _ in 1 2 3; do curl -s -o /dev/null -A "$agent" "http://127.0.0.1:$cg_port/$page/velcnt.php"; done
        ab -q -n 1000 -c 1 -H "User-Agent: $agent" "http://127.0.0.1:$cg_port/$page/velcnt.php" >/dev/null 2>&1
        kill "$cg_pid" 2>/dev/null || true
        wait "$cg_pid" 2>/dev/null || true
        rm -f "$work/cg.pid"
        instructions=$(callgrind_annotate "$work/cg/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
        per_view=$(awk -v n="$instructions" 'BEGIN { printf "%.1f", n / 1004 / 1000 }')
        if [ "$page" = minimal ]; then
            cg_base=$per_view
            printf '  %-22s %8s\n' "minimal counter" "$per_view"
        else
            printf '  %-22s %8s   %.2fx the minimal counter\n' "page, $page" "$per_view" "$(awk -v a="$per_view" -v b="$cg_base" 'BEGIN { print a / b }')"
        fi
    done
else
    echo "(valgrind is not installed: the instruction counts are left out)"
fi

if grep -q 'PHP ' "$work/error.log"; then
    echo "PHP messages in the error log:" >&2
    grep 'PHP ' "$work/error.log" | head -5 >&2
    lost=1
fi
exit "$lost"
