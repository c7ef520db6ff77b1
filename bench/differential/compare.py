# Compares the answer lines of two builds (bench/differential/run.sh):
#   compare.py OLD_ANSWERS NEW_ANSWERS STATEMENTS [EXAMPLES_PER_KIND]
import re, sys
old = open(sys.argv[1], encoding='utf-8', errors='replace').read().split('\n')
new = open(sys.argv[2], encoding='utf-8', errors='replace').read().split('\n')
stm = open(sys.argv[3], encoding='utf-8', errors='replace').read().split('\n')
assert len(old) == len(new)
P = re.compile(r'函数\[[^\]]*\]参数\[\d+\]错误,出错提示： ')
# A "-" after a NUL (through blanks): unary in every shape since 3554d0d,
# whose one-walk marking of balanced texts took the NUL for an operand.
NUL_MINUS = re.compile('\x00[ \t\r\n]*-')
cur = None; cats = {}; ex = {}; compared = 0
for o, n in zip(old, new):
    if o.startswith('# '):
        cur = int(o[2:]); continue
    compared += 1
    if o == n: continue
    cat = 'other'
    if '嵌套层数' in o or '嵌套层数' in n: cat = 'b-nesting'
    elif P.sub('', o) == P.sub('', n): cat = 'a-prefix-count'
    elif NUL_MINUS.search(stm[cur]): cat = 'c-nul-minus'
    cats[cat] = cats.get(cat, 0) + 1
    ex.setdefault(cat, []).append((cur, o, n))
print('answers compared:', compared, 'statements:', cur + 1)
print(cats)
for cat, l in ex.items():
    if cat == 'other' or len(sys.argv) > 4:
        for cur, o, n in l[:int(sys.argv[4]) if len(sys.argv) > 4 else 15]:
            print('---', cat, stm[cur][:200]); print(' old', o[:300]); print(' new', n[:300])
