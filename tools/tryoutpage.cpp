// Writes the try-out web space's page (tryout-index.html): the steps, and the
// place (a <!--velcnt--> line) where the program puts the counter's tag; a
// link switches a placed frame to Type2's size.
//
//   tryoutpage <output file>

#include "CounterTag.h"

#include <QFile>
#include <QString>
#include <cstdio>

namespace {

// Raw UTF-16 text, so the Japanese text needs no escaping. The only placeholders are %1 and %2,
// which hold Type2's frame width and height. The script resizes a frame only if one sits inside
// .counter and the address has type=2.
const char16_t kPage[] = uR"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="UTF-8">
<title>VelCounter お試しサイト</title>
<style>
body { font-family: sans-serif; margin: 2em; max-width: 44em; line-height: 1.6; }
code, pre { background: #f4f4f4; padding: 0 .3em; }
.counter { border: 1px dashed #999; padding: 1em; display: inline-block; min-width: 12em; min-height: 3em; }
</style>
</head>
<body>
<h1>VelCounter お試しサイト</h1>
<p>このパソコンの中だけで動く、お試し用のウェブスペースです。VelCounter は「３．サーバに設置」のページで開き、
接続先（ホスト名、ユーザー名、パスワード）と「詳細設定」の「設置先のWebアドレス」は入力済みです。
通信はこのパソコンの中だけなので、暗号化なしのFTPを使います（赤い「注意：暗号化なし」はそのためです）。</p>
<ol>
<li>「接続」を押します。この <code>index.html</code> があるフォルダが表示されます。</li>
<li>そのフォルダのまま「Veltarunoカウンタのサーバー用データを作成する」を押し、「OK」を押します。
設置が終わると、自動で「動作確認」が行われます。</li>
<li>「ページにカウンタを貼る」を押し、「index.html（トップページ）」を選んで、書き加える行を確かめて「OK」を押します。</li>
<li>このページを再読み込みすると、下の枠にカウンターが表示され、読み込むたびに数が増えます
（Type２ で作ったときは <a href="?type=2">こちら</a>、Type１ は <a href="?type=1">こちら</a>）。</li>
</ol>
<p>本物のサイトでも同じように、「ページにカウンタを貼る」がページにカウンタ表示用のタグを書き加えます。
「その他」から、貼ったページを元に戻すことも、カウンタをサーバーから削除することもできます。</p>
<div class="counter">
<!--velcnt-->
</div>
<script>
var frame = document.querySelector('.counter iframe');
if (frame && new URLSearchParams(location.search).get('type') === '2') {
  frame.width = %1;
  frame.height = %2;
}
</script>
</body>
</html>
)";

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: tryoutpage <output file>\n", stderr);
        return 2;
    }
    const CounterTag::FrameSize type2 = CounterTag::frameSize(CounterType::Type2);
    // arg() replaces the lowest-numbered marker first, so the width goes into %1 and then the
    // height into %2. No other % marker appears in the text that could be hit by mistake.
    const QString page = QString::fromUtf16(kPage).arg(type2.width).arg(type2.height);
    QFile out(QString::fromLocal8Bit(argv[1]));
    // Truncate keeps a shorter page from leaving the tail of an older file behind. A write()
    // result of -1 or a failed flush() counts as failure and gives exit code 1, while a usage
    // error gives 2.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "tryoutpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
