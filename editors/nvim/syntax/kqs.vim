" KQS scripts: functions "BEGIN: name ${ ... }", statements of calls,
" members and constants, condition groups "#{ -> cond : body; }", string
" constants that end on their line and block comments that nest.
if exists('b:current_syntax')
  finish
endif

syn case match

" A character that may stand in a name: none of the blanks, brackets,
" quotes, operators and marks that cut a statement into operands.
let s:name = '[^[:space:]()\[\]{},;"''+\-*/<>=!&|^~:?.@$#]'

" Capital words are the table's keywords by custom (TRUE, NULL, DAY).
syn match kqsConstant /\<\u[A-Z0-9_]*\>(\@!/
syn match kqsOperator /==\|!=\|>=\|<=\|&&\|||\|[-+*/<>!]/
syn match kqsRange /[~^]/
syn match kqsPrefix /?/
syn match kqsDelimiter /[(),;]/
execute 'syn match kqsMember /@\=\d\@!' . s:name . '\+\.' . s:name . '\+/ contains=kqsGlobal'
syn match kqsGlobal /@/ contained
syn match kqsNumber /\<\d\+\%(\.\d\+\)\=\>/
" A system function is a plain identifier before its "("; the script's own
" functions are called as $name( or by a name that is not plain.
syn match kqsFunction /\<[A-Za-z_][A-Za-z0-9_]*\ze(/
execute 'syn match kqsScriptFunction /\%(\$' . s:name . '\+\|' . s:name . '*[^\x00-\x7f]' . s:name . '*\)\ze(/'
syn match kqsBody /\${/
syn match kqsBody /}/
syn match kqsGroup /#{/
syn match kqsBranch /->/

" BEGIN: name, up to the body's ${, a comment or the end of the line; only
" blanks and comments may stand before it on its line, as kqscheck blanks
" comments first. A full-width colon is a fault.
syn match kqsBegin /\%(^\%(\s*\/\*.\{-}\*\/\)*\s*\)\@<=BEGIN\ze[:：]/ nextgroup=kqsColon,kqsBadColon
syn match kqsColon /:/ contained nextgroup=kqsFunctionName skipwhite
syn match kqsBadColon /：/ contained nextgroup=kqsFunctionName skipwhite
syn match kqsFunctionName /.\{-1,}\ze\s*\%(\${\|\/\*\|$\)/ contained

" A string constant ends at the next quote on its line; inside it "/*" is text.
syn region kqsString start=/"/ end=/"/ end=/$/ oneline
syn region kqsComment start=+/\*+ end=+\*/+ contains=kqsComment,@Spell
" Nesting is only known from the start: a line may lie in a comment opened
" anywhere above it.
syn sync fromstart

hi def link kqsComment Comment
hi def link kqsString String
hi def link kqsNumber Number
hi def link kqsConstant Constant
hi def link kqsMember Identifier
hi def link kqsGlobal StorageClass
hi def link kqsFunction Function
hi def link kqsScriptFunction Function
hi def link kqsFunctionName Function
hi def link kqsBegin Keyword
hi def link kqsColon Delimiter
hi def link kqsBadColon Error
hi def link kqsBody Delimiter
hi def link kqsGroup Conditional
hi def link kqsBranch Conditional
hi def link kqsOperator Operator
hi def link kqsRange Operator
hi def link kqsPrefix Special
hi def link kqsDelimiter Delimiter

let b:current_syntax = 'kqs'
