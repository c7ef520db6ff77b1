" KQS scripts, whatever the case of their extension (a.kqs, A.KQS).
autocmd BufNewFile,BufRead *.[kK][qQ][sS] setfiletype kqs
