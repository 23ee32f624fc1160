#pragma once

#include <QList>
#include <QString>

// What a user could type into a colour or the address field to break the
// page. The builder's tests check how each is written; the server tests run
// the page in PHP with each. Add a case here and both go through it.
namespace HostileInputs {

struct Color
{
    const char *name;
    QString code;
    QString written; // as character references: the attribute stays closed and PHP reads nothing in it
};

inline QList<Color> colorCodes()
{
    using namespace Qt::StringLiterals;
    // clang-format off
    return {
        { "double quote", u"#\"><script>"_s, u"#&#34;&#62;&#60;script&#62;"_s },
        { "double quote and markup", u"#\"><?php echo 1; ?>"_s, u"#&#34;&#62;&#60;?php echo 1; ?&#62;"_s },
        { "single quote", u"#'x"_s, u"#&#39;x"_s },
        { "single quotes around", u"#'00'"_s, u"#&#39;00&#39;"_s },
        { "backslash and dollar", u"\\$gh{$x}"_s, u"&#92;&#36;gh{&#36;x}"_s },
        { "backslash at the end", u"#0000\\"_s, u"#0000&#92;"_s },
        { "dollar interpolation", u"${phpinfo()}"_s, u"&#36;{phpinfo()}"_s },
        { "control character", u"#12\t34"_s, u"#12&#9;34"_s },
        { "control characters", u"#00\t\u0001\u007F"_s, u"#00&#9;&#1;&#127;"_s },
        { "placeholder-like text stays literal", u"{C1}%1"_s, u"{C1}%1"_s },
        { "kana whose CP932 form ends in 0x5C", u"#00000ソ"_s, u"#00000&#12477;"_s },
        { "character beyond the BMP as one reference", u"#😀0"_s, u"#&#128512;0"_s },
        { "kept byte 0x5C of an unreadable pair", u"#0\uF75C"_s, u"#0&#63324;"_s },
    };
    // clang-format on
}

struct Address
{
    const char *name;
    QString address; // refused by the check: the page is built as without an address
};

inline QList<Address> mailAddresses()
{
    using namespace Qt::StringLiterals;
    return {
        { "single quote in the address", u"a'@b.c"_s },
        { "quote and code in the address", u"a'.die();'@b.c"_s },
        { "backslash in the address", u"a@b.c\\"_s },
        { "header in the address", u"a@b.c\r\nBcc: x@y.z"_s },
        { "kana whose CP932 form ends in 0x5C in the address", u".@time().time();}var_dump(6*7);if(0){//ソ"_s },
    };
}

} // namespace HostileInputs
