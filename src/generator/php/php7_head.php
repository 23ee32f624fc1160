<?php
// Runs before the page's first byte: the page text is Shift_JIS, whatever
// default_charset says. ereg() and split(), gone since PHP 7, come back with
// POSIX semantics: "." matches a line feed, "$" only the very end, and a
// backslash is literal in brackets and before a letter or digit.
header('Content-Type: text/html; charset=Shift_JIS');
// date() reads the server's time-zone file on its first call in a view.
// Calling it here, before the page locks cnt.txt, keeps that read out of the
// time other views wait for the lock.
date('d');
if (!function_exists('velcnt_pcre')) {
    function velcnt_pcre($pattern)
    {
        $pattern = (string)$pattern;
        // Only brackets, backslashes and the delimiter need converting.
        if (strpbrk($pattern, '[\\/') === false) {
            return '/' . $pattern . '/sD';
        }
        return '/' . preg_replace_callback('/\[\^?\]?(?:\[:\w+:\]|[^]])*\]|\\\\[\s\S]?|\//', function ($m) {
            $t = $m[0];
            if ($t[0] === '[') {
                return strtr($t, array('\\' => '\\\\', '/' => '\\/'));
            }
            // "/", or a backslash at the very end
            if (strlen($t) === 1) {
                return '\\' . $t;
            }
            return preg_match('/[a-zA-Z0-9]/', $t[1]) ? $t[1] : $t;
        }, $pattern) . '/sD';
    }
}
if (!function_exists('ereg')) {
    function ereg($pattern, $string, &$regs = null)
    {
        if (!preg_match(velcnt_pcre($pattern), (string)$string, $m)) {
            return false;
        }
        if (func_num_args() < 3) {
            return 1;
        }
        $regs = array();
        foreach (array_pad($m, 10, '') as $i => $s) {
            $regs[$i] = $s === '' ? false : $s;
        }
        return $m[0] === '' ? 1 : strlen($m[0]);
    }
}
if (!function_exists('split')) {
    function split($pattern, $string, $limit = -1)
    {
        // A pattern of plain characters splits as explode() does.
        $pattern = (string)$pattern;
        if ($limit == -1 && $pattern !== '' && strpbrk($pattern, '\\^$.[]|()?*+{}') === false) {
            return explode($pattern, (string)$string);
        }
        $pattern = velcnt_pcre($pattern);
        $rest = (string)$string;
        $parts = array();
        while (($limit == -1 || --$limit > 0) && preg_match($pattern, $rest, $m, PREG_OFFSET_CAPTURE)) {
            $end = $m[0][1] + strlen($m[0][0]);
            if ($end === 0) {
                trigger_error('split(): Invalid Regular Expression', E_USER_WARNING);
                return false;
            }
            $parts[] = (string)substr($rest, 0, $m[0][1]);
            $rest = (string)substr($rest, $end);
        }
        $parts[] = $rest;
        return $parts;
    }
}
?>
