<?php
// Cases where POSIX and a plain PCRE translation part ways; run with the
// prelude, or the head of the page for PHP 7 and later, loaded through
// auto_prepend_file.
$cases = array(
    // name, call, expected
    array('visitor pattern matches a dial-up host', function () { return ereg('opc.*.yahoo.co.jp', 'opcx12.ppp.yahoo.co.jp'); }, 1),
    array('its dots match any character', function () { return ereg('opc.*.yahoo.co.jp', 'xopc1.yahooXcoXjp'); }, 1),
    array('other hosts do not match', function () { return ereg('opc.*.yahoo.co.jp', 'ppp.yahoo.co.jp'); }, false),
    array('case is significant', function () { return ereg('opc', 'OPC'); }, false),
    array('dot matches a line feed', function () { return ereg('a.c', "a\nc"); }, 1),
    array('dollar only at the very end', function () { return ereg('a$', "a\n"); }, false),
    array('caret only at the start', function () { return ereg('^b', "a\nb"); }, false),
    array('slash needs no escaping', function () { return ereg('a/b', 'xa/b'); }, 1),
    array('backslash is literal in brackets', function () { return ereg('[\\d]', '\\'); }, 1),
    array('brackets: d is d, not a digit', function () { return ereg('[\\d]', '5'); }, false),
    array('escaped letter is the letter', function () { return ereg('\\d', 'd'); }, 1),
    array('escaped letter is not a class', function () { return ereg('\\d', '5'); }, false),
    array('escaped dot is a dot', function () { return ereg('a\\.b', 'axb'); }, false),
    array('leading ] is literal', function () { return ereg('[]a]', ']'); }, 1),
    array('negated leading ]', function () { return ereg('[^]a]', ']'); }, false),
    array('character class', function () { return ereg('[[:digit:]]+', 'ab12'); }, 1),
    array('length with regs', function () { $r = null; return ereg('[[:digit:]]+', 'ab123', $r); }, 3),
    array('regs of a match', function () { $r = null; ereg('(a)(b)?', 'a', $r); return array($r[0], $r[1], $r[2], count($r)); }, array('a', 'a', false, 10)),
    array('regs untouched without match', function () { $r = 'x'; ereg('z', 'a', $r); return $r; }, 'x'),
    array('split at commas', function () { return split(',', '1,2,3'); }, array('1', '2', '3')),
    array('split at a line feed', function () { return split("\n", "a\nb"); }, array('a', 'b')),
    array('split with a limit', function () { return split(',', 'a,b,c', 2); }, array('a', 'b,c')),
    array('split with limit 0 splits nothing', function () { return split(',', 'a,b', 0); }, array('a,b')),
    array('split of an empty string', function () { return split(',', ''); }, array('')),
    array('split with a leading separator', function () { return split(',', ',a'); }, array('', 'a')),
    array('split with a trailing separator', function () { return split(',', 'a,'); }, array('a', '')),
    array('split restarts the search: caret matches again', function () { return split('^a', 'aab'); }, array('', '', 'b')),
    array('split with an empty match is an error', function () { return @split('x*', 'abc'); }, false),
    array('split at a slash', function () { return split('/', 'a/b'); }, array('a', 'b')),
    array('split at a plain word', function () { return split('ab', 'xabyab'); }, array('x', 'y', '')),
    array('split at a number', function () { return split(1, '213'); }, array('2', '3')),
    array('split at a dot is a pattern', function () { return split('.', 'ab', 2); }, array('', 'b')),
    array('split of a counter line', function () { return split(',', '52802,5,525,522,243,42,534,1210,5234'); }, array('52802', '5', '525', '522', '243', '42', '534', '1210', '5234')),
);

$passed = 0;
$failed = 0;
foreach ($cases as $case) {
    list($name, $call, $expected) = $case;
    $got = $call();
    if ($got === $expected) {
        $passed++;
    } else {
        $failed++;
        echo "FAIL: $name\n  expected " . var_export($expected, true) . "\n  got      " . var_export($got, true) . "\n";
    }
}
echo "$passed passed, $failed failed\n";
exit($failed === 0 ? 0 : 1);
