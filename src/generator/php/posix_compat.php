<?php
// ereg() and split() for PHP 7 and later, which removed them. The counter
// page was written for PHP 4 and 5 and calls both; loaded ahead of it with
// auto_prepend_file, this file supplies them with the semantics of POSIX
// extended regular expressions, translated to PCRE:
//  - "." also matches a line feed, "$" matches only at the very end;
//  - a backslash inside a bracket expression is an ordinary character;
//  - a backslash before a letter or digit stands for that character;
//  - split() searches the rest of the string afresh after every match, so
//    "^" can match again, and an empty match is an error, as in PHP 5.
// Known difference: PCRE picks the first alternative that matches where
// POSIX picks the longest match.

if (!function_exists('velcounter_posix_to_pcre')) {
    function velcounter_posix_to_pcre($pattern)
    {
        $pattern = (string)$pattern;
        $out = '';
        $len = strlen($pattern);
        $inBracket = false;
        for ($i = 0; $i < $len; $i++) {
            $c = $pattern[$i];
            if ($inBracket) {
                if ($c === '[' && $i + 1 < $len && strpos(':.=', $pattern[$i + 1]) !== false) {
                    $close = strpos($pattern, $pattern[$i + 1] . ']', $i + 2);
                    if ($close !== false) {
                        $out .= substr($pattern, $i, $close + 2 - $i);
                        $i = $close + 1;
                        continue;
                    }
                }
                if ($c === ']') {
                    $inBracket = false;
                    $out .= ']';
                } elseif ($c === '\\' || $c === '/' || $c === '[') {
                    $out .= '\\' . $c;
                } else {
                    $out .= $c;
                }
                continue;
            }
            if ($c === '\\') {
                if ($i + 1 >= $len) {
                    $out .= '\\\\';
                } else {
                    $next = $pattern[++$i];
                    $out .= ctype_alnum($next) ? $next : '\\' . $next;
                }
            } elseif ($c === '[') {
                $inBracket = true;
                $out .= '[';
                if ($i + 1 < $len && $pattern[$i + 1] === '^') {
                    $out .= '^';
                    $i++;
                }
                if ($i + 1 < $len && $pattern[$i + 1] === ']') {
                    $out .= '\\]';
                    $i++;
                }
            } elseif ($c === '/') {
                $out .= '\\/';
            } else {
                $out .= $c;
            }
        }
        return '/' . $out . '/sD';
    }
}

if (!function_exists('ereg')) {
    function ereg($pattern, $string, &$regs = null)
    {
        $found = @preg_match(velcounter_posix_to_pcre($pattern), (string)$string, $m);
        if ($found === false) {
            trigger_error('ereg(): invalid regular expression', E_USER_WARNING);
            return false;
        }
        if ($found === 0) {
            return false;
        }
        if (func_num_args() < 3) {
            return 1;
        }
        $regs = array();
        $slots = max(10, count($m));
        for ($i = 0; $i < $slots; $i++) {
            $regs[$i] = (isset($m[$i]) && $m[$i] !== '') ? $m[$i] : false;
        }
        $length = strlen($m[0]);
        return $length === 0 ? 1 : $length;
    }
}

if (!function_exists('split')) {
    function split($pattern, $string, $limit = -1)
    {
        $regex = velcounter_posix_to_pcre($pattern);
        $rest = (string)$string;
        $count = (int)$limit;
        $parts = array();
        while ($count === -1 || $count > 1) {
            $found = @preg_match($regex, $rest, $m, PREG_OFFSET_CAPTURE);
            if ($found === false) {
                trigger_error('split(): invalid regular expression', E_USER_WARNING);
                return false;
            }
            if ($found === 0) {
                break;
            }
            $start = $m[0][1];
            $end = $start + strlen($m[0][0]);
            if ($end === 0) {
                trigger_error('split(): Invalid Regular Expression', E_USER_WARNING);
                return false;
            }
            $parts[] = (string)substr($rest, 0, $start);
            $rest = (string)substr($rest, $end);
            if ($count !== -1) {
                $count--;
            }
        }
        $parts[] = $rest;
        return $parts;
    }
}
