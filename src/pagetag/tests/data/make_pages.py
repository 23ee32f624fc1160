#!/usr/bin/env python3
"""Writes the pages the placing test reads, with Python's own codecs.

For each case: <name>.html, the page as the user has it, and
<name>.placed.html, the page with the counter's tag, byte for byte as the
program must write it; pages.tsv lists the cases for the test. Run it from
this folder after changing a case; the files are checked in.
"""

import csv

TAG = [
    "<!--Veltarunoカウンター-->",
    '<IFRAME src="{src}" width="{w}" height="{h}" frameborder="0" scrolling="NO" marginwidth="0" marginheight="0"></IFRAME>',
    "<!--カウンター-->",
    "<!--表示されない時は一旦ブラウザを閉じて再度ひらいてみてください。",
    "   velcnt.php　のパスが間違っていないか確認してください。-->",
]
SIZES = {"type1": ("287", "64"), "type2": ("177", "83"), "halfwidth": ("287", "64")}


def tag_lines(kind, src, frame_only=False):
    w, h = SIZES[kind]
    lines = [line.format(src=src, w=w, h=h) for line in TAG]
    if kind == "halfwidth":
        lines[2] = "<!--ｶｳﾝﾀｰ-->"
    return [lines[1]] if frame_only else lines


def head(charset_line):
    return ["<!DOCTYPE html>", "<html lang=\"ja\">", "<head>", charset_line, "<title>日記のページ</title>", "</head>"]


META = {
    "shift_jis": '<meta charset="Shift_JIS">',
    "euc-jp": '<meta http-equiv="Content-Type" content="text/html; charset=EUC-JP">',
    "iso-2022-jp": '<meta charset="iso-2022-jp">',
    "utf-8": '<meta charset="UTF-8">',
    "none": "<meta name=\"viewport\" content=\"width=device-width\">",
}
BODY = ["<body>", "<h1>ようこそ、私のホームページへ</h1>", "<p>今日の出来事を書いています。</p>"]
END = ["</body>", "</html>"]

# name, codec, bom, eol, final newline, lines ("{TAG}" where the tag goes,
# "{OLD}" an earlier tag, "{SPLIT}" the tag between two halves of one line),
# page path, install folder, site, src, tag kind,
# where, comments left out, whether removing the tag gives the page back
CASES = [
    ("sjis_crlf", "cp932", False, "\r\n", True, head(META["shift_jis"]) + BODY + ["{TAG}"] + END,
     "index.html", "/public_html", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("sjis_lf_no_final_newline", "cp932", False, "\n", False, head(META["shift_jis"]) + BODY + ["{TAG}"] + END,
     "index.html", "/public_html", "", "vel_cgi/velcnt/velcnt.php", "type2", "BodyEnd", False, True),
    ("sjis_undeclared", "cp932", False, "\r\n", True, head(META["none"]) + BODY + ["{TAG}"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("eucjp_lf", "euc_jp", False, "\n", True, head(META["euc-jp"]) + BODY + ["{TAG}"] + END,
     "diary/index.html", "/home/user/www", "", "../vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("eucjp_undeclared_halfwidth", "euc_jp", False, "\n", True,
     head(META["none"]) + BODY + ["<p>ｶﾀｶﾅもあります。</p>", "{TAG}"] + END,
     "index.htm", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("iso2022jp_crlf", "iso2022_jp", False, "\r\n", True, head(META["iso-2022-jp"]) + BODY + ["{TAG}"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    # 鹿硼糯勝 is written ESC $ B "</body>!" ESC ( B: the bytes of </body>
    # inside Japanese text, in a page whose only end tag is </html>.
    ("iso2022jp_body_bytes_in_text", "iso2022_jp", False, "\n", True,
     head(META["iso-2022-jp"]) + ["<body>", "<p>鹿硼糯勝</p>", "{TAG}", "</html>"],
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "HtmlEnd", False, True),
    ("iso2022jp_halfwidth_comment", "iso2022_jp", False, "\r\n", True,
     head(META["iso-2022-jp"]) + BODY + ["{FRAME}"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "halfwidth", "BodyEnd", True, True),
    ("utf8_lf_no_body_end", "utf-8", False, "\n", True, head(META["utf-8"]) + BODY + ["{TAG}", "</html>"],
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "HtmlEnd", False, True),
    ("utf8_bom_crlf", "utf-8", True, "\r\n", True, head(META["utf-8"]) + BODY + ["{TAG}"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    # no line break to go by: CR LF, as the program writes its own text files
    ("utf8_fragment_no_end_tags", "utf-8", False, "\r\n", False, ["<p>日記</p>", "{TAG}"],
     "parts/footer.html", "/", "", "../vel_cgi/velcnt/velcnt.php", "type1", "PageEnd", False, True),
    ("ascii_undeclared", "ascii", False, "\n", True,
     ["<html>", "<head><title>Home</title></head>", "<body>", "<p>Welcome</p>", "{FRAME}", "</body>", "</html>"],
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", True, True),
    ("marker", "cp932", False, "\r\n", True,
     head(META["shift_jis"]) + ["<body>", "<div id=\"side\">", "<!--velcnt-->", "{TAG}", "</div>",
                                 "<p>今日の出来事を書いています。</p>"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "Marker", False, True),
    ("indented_body_end", "utf-8", False, "\n", True,
     ["<html>", "  <head><meta charset=\"utf-8\"></head>", "  <body>", "    <p>日記</p>", "{TAG}", "  </body>",
      "</html>"],
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("body_end_mid_line", "cp932", False, "\r\n", True,
     [META["shift_jis"], "<body><p>日記</p>", "{SPLIT}", "</body></html>"],
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, False),
    ("earlier_tag_replaced", "cp932", False, "\r\n", True,
     head(META["shift_jis"]) + BODY + ["{OLD}"] + ["<p>ここまで</p>"] + END,
     "blog/index.html", "/", "", "../vel_cgi/velcnt/velcnt.php", "type1", "ExistingTag", False, False),
    ("earlier_tag_of_many_lf_lines", "cp932", False, "\r\n", True,
     head(META["shift_jis"]) + BODY + ["{OLD_LONG}"] + END,
     "index.html", "/", "", "vel_cgi/velcnt/velcnt.php", "type1", "ExistingTag", False, False),
    ("base_href_relative", "utf-8", False, "\n", True,
     ["<html>", "<head><meta charset=\"utf-8\"><base href=\"../\"></head>", "<body>", "<p>日記</p>", "{TAG}",
      "</body>", "</html>"],
     "blog/2024/index.html", "/", "", "../vel_cgi/velcnt/velcnt.php", "type1", "BodyEnd", False, True),
    ("base_href_other_host", "utf-8", False, "\n", True,
     ["<html>", "<head><meta charset=\"utf-8\"><base href=\"https://cdn.example.net/\"></head>", "<body>",
      "{TAG}", "</body>", "</html>"],
     "index.html", "/", "https://example.jp/~user/", "https://example.jp/~user/vel_cgi/velcnt/velcnt.php",
     "type1", "BodyEnd", False, True),
]


def expand(lines, kind, src, new):
    out = []
    join_next = False
    for line in lines:
        if join_next:
            out[-1] += line
            join_next = False
        elif line == "{SPLIT}":
            if new:
                out += tag_lines(kind, src)
            else:
                join_next = True
        elif line == "{TAG}":
            if new:
                out += tag_lines(kind, src)
        elif line == "{FRAME}":
            if new:
                out += tag_lines(kind, src, frame_only=True)
        elif line == "{OLD}":
            # pasted by hand from another folder: Type 2's size, a wrong path, LF inside a CR LF page
            out += ["\n".join(tag_lines("type2", "vel_cgi/velcnt/velcnt.php"))] if not new else tag_lines(kind, src)
        elif line == "{OLD_LONG}":
            # attributes a blank line apart, LF ends: more of them than the page has lines
            frame = tag_lines("type2", "vel_cgi/velcnt/velcnt.php")[1].replace(" ", "\n\n")
            out += ["\n".join([TAG[0], frame] + TAG[2:])] if not new else tag_lines(kind, src)
        else:
            out.append(line)
    return out


def write(path, codec, bom, eol, final, lines):
    text = eol.join(lines) + (eol if final else "")
    data = text.encode(codec)
    if bom:
        data = b"\xef\xbb\xbf" + data
    with open(path, "wb") as f:
        f.write(data)
    return data


with open("pages.tsv", "w", newline="", encoding="utf-8") as manifest:
    out = csv.writer(manifest, delimiter="\t", lineterminator="\n")
    for (name, codec, bom, eol, final, lines, path, folder, site, src, kind, where, left_out, inverse) in CASES:
        page = write(name + ".html", codec, bom, eol, final, expand(lines, kind, src, False))
        write(name + ".placed.html", codec, bom, eol, final, expand(lines, kind, src, True))
        if name == "iso2022jp_body_bytes_in_text":
            assert b"</body>" in page and page.count(b"</body>") == 1
        out.writerow([name, path, folder, site, src, kind, where, int(left_out), int(inverse)])
