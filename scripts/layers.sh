#!/usr/bin/env bash
# The product's folders are layers: diagnostics, support, framework, filter, then pages,
# render and server. A folder includes its own headers and those of the layers below it;
# of the top ones only server includes pages (the module's class table). Prints every
# include that points elsewhere and exits non-zero when there is one.
set -uo pipefail
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

declare -A below=(
    [diagnostics]=""
    [support]="diagnostics"
    [framework]="diagnostics support"
    [filter]="diagnostics support framework"
    [pages]="diagnostics support framework filter"
    [render]="diagnostics support framework filter"
    [server]="diagnostics support framework filter pages"
)

status=0
for folder in "${!below[@]}"; do
    [ -d "$TOP/$folder" ] || continue
    while IFS=: read -r file line text; do
        target="${text#*\"}"
        target="${target%%/*}"
        [ -n "${below[$target]+set}" ] || continue # not a product folder
        [ "$target" = "$folder" ] && continue
        if ! [[ " ${below[$folder]} " == *" $target "* ]]; then
            echo "${file#"$TOP"/}:$line: $folder includes $target, which lies above it or beside it"
            status=1
        fi
    done < <(grep -rnE '^\s*#\s*include\s+"[a-z]+/' "$TOP/$folder" --include='*.h' --include='*.cpp' --include='*.rc' --include='*.in')
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
