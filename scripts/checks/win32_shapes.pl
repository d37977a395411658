#!/usr/bin/perl
# Reads our own declarations in src/platform/win32.h (the branch used where
# _WIN32 is not defined) and writes a C++ unit of static assertions that state
# each declaration's shape in the Win32 type names: every function's return
# type, calling convention and parameter types, every callback type, every
# structure's field names, types and order, every constant's value. Compiled
# against the real Windows headers, it fails where our declarations disagree.
# Type names that are 32-bit by design (DWORD is unsigned int here and
# unsigned long there) are compared by size and signedness, and MAX_PATH,
# the platform's path limit, is ours on purpose.
use strict;
use warnings;

my ($header) = @ARGV;
open(my $in, '<', $header) or die "cannot read $header\n";
my $text = do { local $/; <$in> };
close $in;

# Only our own branch.
$text =~ /#else\s*\/\/ our own declarations\n(.*)#endif\s*\/\/ _WIN32/s
    or die "$header: cannot find the branch of our own declarations\n";
my $ours = $1;
$ours =~ s/\\\n/ /g;          # join continued lines
$ours =~ s{//[^\n]*}{}g;      # drop comments
$ours =~ s{/\*.*?\*/}{}gs;

my %builtin = map { $_ => 1 } ('int', 'unsigned int', 'char', 'short', 'unsigned short', 'unsigned char',
    'long long', 'unsigned long long', 'std::intptr_t', 'std::uintptr_t');
# Ours on purpose: the platform's path limit, and the Windows 95 meaning of
# "all access" (the real value grows with the Windows version targeted).
my %deliberate = (MAX_PATH => 1, PROCESS_ALL_ACCESS => 1);
my %pointerConstant = map { $_ => 1 } qw(HKEY_CLASSES_ROOT HKEY_CURRENT_USER HKEY_LOCAL_MACHINE
    INVALID_HANDLE_VALUE LPSTR_TEXTCALLBACKA HWND_TOP);

my @out = ("#include \"platform/win32.h\"", "#include <cstddef>", "#include <cstdint>",
           "#include <string_view>", "#include <type_traits>", "");

sub param_type {
    my ($p) = @_;
    $p =~ s/^\s+|\s+$//g;
    return $p if $p eq 'void' || $p eq '...' || $p !~ /\s|\*/;
    $p =~ s/\s*\b[A-Za-z_]\w*$//;   # the parameter's name
    return $p;
}

sub split_params {
    my ($list) = @_;
    return () if $list =~ /^\s*$/;
    return map { param_type($_) } split /,/, $list;
}

# Structures: typedef struct tagX { ... } X, *LPX;
while ($ours =~ /typedef\s+struct\s+(\w+)\s*\{(.*?)\}\s*([^;]+);/gs) {
    my ($tag, $body, $names) = ($1, $2, $3);
    my @names = map { s/^\s+|\s+$//gr } split /,/, $names;
    my $name = $names[0];
    push @out, "static_assert(std::is_same_v<$name, struct $tag>, \"$name is struct $tag\");";
    for my $alias (@names[1 .. $#names]) {
        (my $pointer = $alias) =~ s/^\*\s*//;
        push @out, "static_assert(std::is_same_v<$pointer, $name *>, \"$pointer\");";
    }
    my @fields;
    for my $line (split /;/, $body) {
        $line =~ s/^\s+|\s+$//g;
        next if $line eq '';
        $line =~ /^(.*?)\s*\b(\w+)\s*(\[[^\]]*\])?$/ or die "cannot read field '$line' of $name\n";
        my ($type, $field) = ($1, $2);
        push @out, "static_assert(std::is_same_v<std::remove_extent_t<decltype($name\::$field)>, $type>, \"$name\::$field is $type\");";
        push @fields, $field;
    }
    for my $i (1 .. $#fields) {
        push @out, "static_assert(offsetof($name, $fields[$i-1]) < offsetof($name, $fields[$i]), \"$name: $fields[$i-1] before $fields[$i]\");";
    }
}
(my $rest = $ours) =~ s/typedef\s+struct\s+\w+\s*\{.*?\}[^;]+;//gs;

# Callback types: typedef RET(CC *NAME)(params);
while ($rest =~ /typedef\s+([\w ]+?)\s*\(\s*(\w+)\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;/g) {
    my ($ret, $cc, $name, $params) = ($1, $2, $3, $4);
    my $types = join(', ', map { s/^\s+|\s+$//gr } split /,/, $params);
    push @out, "static_assert(std::is_same_v<$name, $ret ($cc *)($types)>, \"$name is $ret ($cc *)($types)\");";
}
$rest =~ s/typedef\s+[\w ]+?\s*\(\s*\w+\s*\*\s*\w+\s*\)\s*\([^)]*\)\s*;//g;

# Other types: typedef X NAME; typedef X *NAME;
while ($rest =~ /typedef\s+([^;()]+?)\s*(\*?)\s*(\w+)\s*;/g) {
    my ($target, $star, $name) = ($1, $2, $3);
    if ($star eq '' && $builtin{$target}) {
        push @out, "static_assert(sizeof($name) == sizeof($target) && std::is_signed_v<$name> == std::is_signed_v<$target>, \"$name is the size and signedness of $target\");";
    } else {
        push @out, "static_assert(std::is_same_v<$name, $target$star>, \"$name is $target$star\");";
    }
}

# Functions: RET CC NAME(params);
while ($rest =~ /^\s*(?:\[\[noreturn\]\]\s*)?([\w ]+?\*?)\s+(WINAPIV|WINAPI)\s+(\w+)\s*\(([^)]*)\)\s*;/mg) {
    my ($ret, $cc, $name, $params) = ($1, $2, $3, $4);
    my $types = join(', ', split_params($params));
    push @out, "static_assert(std::is_same_v<decltype(&$name), $ret ($cc *)($types)>, \"$name is $ret $cc ($types)\");";
}

# Constants.
while ($ours =~ /^\s*#define\s+(\w+)(?!\()[ \t]+([^\n]+?)\s*$/mg) {
    my ($name, $value) = ($1, $2);
    next if $deliberate{$name} || $name eq 'VINDREL_PLATFORM_WIN32_H';
    if ($pointerConstant{$name}) {
        push @out, "static_assert(std::is_same_v<decltype($name), decltype($value)>, \"$name is a $value\");";
    } elsif ($value =~ /^"/) {
        push @out, "static_assert(std::string_view($name) == $value, \"$name is the text $name\");";
    } else {
        (my $shown = $value) =~ s/"/\\"/g;
        push @out, "static_assert(($name) == ($value), \"$name is $shown\");";
    }
}

print join("\n", @out), "\n";
