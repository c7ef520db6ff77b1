# bash completion for kqscheck: options, their values, and the ids of
# "kqscheck rule" (asked of kqscheck itself, so that they follow the table).
_kqscheck() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -ge 2 ] && [ "${COMP_WORDS[1]}" = rule ]; then
    case $prev in
      -f|--format) COMPREPLY=($(compgen -W "text json" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--all --format --help" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" rule --all 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
    fi
    return
  fi
  case $prev in
    -t|--table|--config|--baseline|--write-baseline|--output-file|--stdin-filename)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -e|--encoding) COMPREPLY=($(compgen -W "utf-8 utf-16le utf-16be gb18030 gbk" -- "$cur")); return ;;
    -f|--format) COMPREPLY=($(compgen -W "text json sarif github gitlab" -- "$cur")); return ;;
    --color|--colour) COMPREPLY=($(compgen -W "auto always never" -- "$cur")); return ;;
    --column-unit) COMPREPLY=($(compgen -W "char byte utf16" -- "$cur")); return ;;
    -j|--jobs) return ;;
    --select|--ignore)
      COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" rule --all 2>/dev/null | cut -d' ' -f1)" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--table --encoding --format --config --no-config --no-ignore --allow-empty
      --jobs --quiet --verbose --no-fast-path --color --column-unit --no-inline-ignore --report-unused-ignores
      --baseline --write-baseline --prune-baseline --select --ignore --statistics --output-file --stdin-filename
      --fix --diff --exit-zero --help --version" -- "$cur"))
  elif [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "rule lsp" -- "$cur") $(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _kqscheck kqscheck
