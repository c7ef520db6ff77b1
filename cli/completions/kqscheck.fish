# fish completion for kqscheck: options, their values, and the ids of
# "kqscheck rule" (asked of kqscheck itself, so that they follow the table).
function __kqscheck_rule_ids
    kqscheck rule --all 2>/dev/null | string replace -r ' .*' ''
end

complete -c kqscheck -n '__fish_use_subcommand' -a rule -d 'explain a rule'
complete -c kqscheck -n '__fish_use_subcommand' -a lsp -d 'the language server'
complete -c kqscheck -n '__fish_seen_subcommand_from rule' -f -a '(__kqscheck_rule_ids)'
complete -c kqscheck -n '__fish_seen_subcommand_from rule' -l all -d 'list every rule'
complete -c kqscheck -s t -l table -r -d 'the function table'
complete -c kqscheck -s e -l encoding -x -a 'utf-8 utf-16le utf-16be gb18030 gbk' -d 'encoding of files without a byte order mark'
complete -c kqscheck -s f -l format -x -a 'text json sarif github gitlab' -d 'output form'
complete -c kqscheck -l config -r -d 'the settings file'
complete -c kqscheck -l no-config -d 'use no settings file'
complete -c kqscheck -l no-ignore -d 'search also what .gitignore files leave out'
complete -c kqscheck -l allow-empty -d 'finding no script is no error'
complete -c kqscheck -s j -l jobs -x -d 'check with N threads'
complete -c kqscheck -s q -l quiet -d 'print only the errors'
complete -c kqscheck -l no-fast-path -d 'check every statement by the rules alone'
complete -c kqscheck -l color -l colour -x -a 'auto always never' -d 'when to colour the output'
complete -c kqscheck -l column-unit -x -a 'char byte utf16' -d 'what a column counts'
complete -c kqscheck -l no-inline-ignore -d 'an ignore comment silences nothing'
complete -c kqscheck -l report-unused-ignores -d 'report each ignore comment that silences nothing'
complete -c kqscheck -l baseline -r -d 'report only diagnostics not recorded in FILE'
complete -c kqscheck -l write-baseline -r -d 'record every diagnostic found in FILE'
complete -c kqscheck -l exit-zero -d 'exit with 0 when errors are found'
complete -c kqscheck -s h -l help -d 'show the usage'
complete -c kqscheck -s V -l version -d 'show the version'
