// Writes the try-out web space's page (tryout-index.html). Its counter frame
// is the very tag the program gives the user to paste, Type1's, and a link
// switches it to Type2's size, so the page and the program cannot drift.
//
//   tryoutpage <output file>

#include "CounterTag.h"

#include <QFile>
#include <QString>
#include <cstdio>

namespace {

const char16_t kPage[] = uR"(<!DOCTYPE html>
<html lang="ja">
<head>
<meta charset="UTF-8">
<title>VelCounter お試しサイト</title>
<style>
body { font-family: sans-serif; margin: 2em; max-width: 44em; line-height: 1.6; }
code, pre { background: #f4f4f4; padding: 0 .3em; }
.counter { border: 1px dashed #999; padding: 1em; display: inline-block; }
</style>
</head>
<body>
<h1>VelCounter お試しサイト</h1>
<p>このパソコンの中だけで動く、お試し用のウェブスペースです。</p>
<ol>
<li>VelCounter の「３．サーバに設置」で、表示されたホスト名・ユーザー名・パスワードを入力して「接続」を押します。</li>
<li>「詳細設定」の「設置先のWebアドレス」に、このページのアドレス（表示された site のアドレス）を入れます。</li>
<li>この <code>index.html</code> があるフォルダのまま「サーバー用データを作成する」を押します。
設置が終わると、自動で「動作確認」が行われます。</li>
<li>このページを再読み込みすると、下の枠にカウンターが表示され、読み込むたびに数が増えます。</li>
</ol>
<p>本物のサイトでは、「１．レイアウトの作成」の「カウンタ表示用コード」を HTML ファイルに貼り付けます。
このページでは、そのコードと同じ IFRAME をあらかじめ置いてあります
（Type２ で作ったときは <a href="?type=2">こちら</a>、Type１ は <a href="?type=1">こちら</a>）。</p>
<div class="counter">
%1
</div>
<script>
if (new URLSearchParams(location.search).get('type') === '2') {
  var frame = document.querySelector('.counter iframe');
  frame.width = %2;
  frame.height = %3;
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
    const QString page = QString::fromUtf16(kPage).arg(
        CounterTag::buildCounterTag(CounterTag::frameSize(CounterType::Type1)), type2.width, type2.height);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "tryoutpage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
