# The installed bash completion, as bash-completion finds and runs it on a TAB:
#   bash --norc --noprofile tests/desktop/completion_test.bash PREFIX
# PREFIX holds an installed build; bash-completion must find the completions under it through
# XDG_DATA_DIRS, as it finds those of any package. Fails when any case fails.
set -u
prefix=$1
export PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:/usr/share
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BASH_COMPLETION_USER_DIR=$work/none
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# compopt acts only within a completion that a TAB started; here it has nothing to change.
compopt() { :; }

cd "$work" && mkdir sub && touch notes.txt a.6v b.8v OLD.8V sub/inner.6v
failures=0

# The candidates for the last of WORDS, sorted, on one line: what a TAB there offers.
candidates() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    complete -p "$1" &>/dev/null || __load_completion "$1" ||
        { echo "no completion found for $1"; return; }
    local spec
    spec=$(complete -p "$1")
    spec=${spec##*-F }
    "${spec%% *}" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
}

expect() {  # expect EXPECTED WORDS...
    local want=$1 got
    shift
    got=$(candidates "$@")
    if [[ $got != "$want" ]]; then
        printf 'completing "%s": got "%s", want "%s"\n' "$*" "$got" "$want"
        failures=$((failures + 1))
    fi
}

all="OLD.8V a.6v b.8v notes.txt sub"
packed="OLD.8V a.6v b.8v sub"
# vornic: what it compresses, what it restores, tests and lists.
expect "$all" vornic ""
expect "$all" vornic -k ""
for op in -d --decompress -t --test -l --list -dk -cd -kt; do
    expect "$packed" vornic "$op" ""
done
expect "$all" vornic -d -z ""            # the last operation counts
expect "$packed" vornic -z -d ""
expect "$all" vornic -dz ""
expect "$all" vornic -d -o ""            # an output is any file
expect "$packed" vornic -d -o out ""
expect "$packed" vornic -d --output out ""
expect "$packed" vornic -do out ""
expect "$packed" vornic -d -T 2 ""
expect "$all" vornic -c -- ""
expect "--decompress" vornic --decomp
expect "--output=" vornic --outp
# Every option of its own --help is offered.
help_options=$(vornic --help | grep -oE '^ +(-[[:alnum:]], )?--[a-z][a-z-]*=?' |
    grep -oE -- '--[a-z][a-z-]*=?' | LC_ALL=C sort | paste -sd ' ')
[[ -n $help_options ]] || { echo "no options in vornic --help"; failures=$((failures + 1)); }
expect "$help_options" vornic --
# vornic6 and vornic8: the mode, then the input (of its own format when restoring), the output.
expect "d e" vornic6 ""
expect "d e" vornic8 ""
expect "a.6v sub" vornic6 d ""
expect "OLD.8V b.8v sub" vornic8 d ""
expect "$all" vornic6 e ""
expect "$all" vornic8 d b.8v ""
expect "" vornic8 d b.8v out ""

if ((failures > 0)); then
    echo "completion: $failures cases failed"
    exit 1
fi
echo "completion: all cases passed"
