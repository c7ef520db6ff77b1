# Writes statements for bench/differential/run.sh, one per line (a newline
# inside a statement written as \n, a backslash as \\):
#   statements.py COUNT SEED [MAX_NESTING]
import glob
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'bench'))
import gen_corpus as g
n = int(sys.argv[1]); seed = int(sys.argv[2])
r = random.Random(seed)
gen = g.Gen(r)
ALPHA = list('()(){}";,?->#:^~+-*/=!<>|&. @xa1"_') + ['  ', '->', '#{', '||', '&&', '==', '/*', '*/', '?', ';', '\t', '²', '中']
out = []
def emit(s):
    out.append(s.replace('\\', '\\\\').replace('\n', '\\n'))
def mutate(s):
    s = list(s)
    for _ in range(r.randint(1, 3)):
        k = r.random()
        if not s: s = [r.choice(ALPHA)]; continue
        i = r.randrange(len(s))
        if k < 0.35: del s[i]
        elif k < 0.7: s.insert(i, r.choice(ALPHA))
        elif k < 0.85: j = r.randrange(len(s)); s[i], s[j] = s[j], s[i]
        else: s[i:i] = list(''.join(s[r.randrange(len(s)):][:r.randint(1, 12)]))
    return ''.join(s)
# corpora
for f in sorted(glob.glob(os.path.join(ROOT, 'fuzz', 'corpus', 'expression', '*'))):
    t = open(f, encoding='utf-8', errors='replace').read()
    emit(t); emit(mutate(t))
for f in sorted(glob.glob(os.path.join(ROOT, 'examples', '*', '*.kqs'))):
    raw = open(f, 'rb').read()
    try: t = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8', 'replace')
    except Exception: continue
    for part in t.replace('${', '\n').split('\n'):
        part = part.strip()
        if part and not part.startswith('BEGIN'): emit(part); emit(mutate(part))
makers = [lambda: gen.statement(2), gen.refused, gen.simple_statement, lambda: gen.group(2, 0), gen.condition,
          lambda: gen.arith(0, r.randint(1, 6)), lambda: gen.value_call(0, r.random() < .5), gen.set_value,
          gen.comparison, gen.bool_call, lambda: gen.string_call(0, r.random() < .5), gen.chain_call]
while len(out) < n:
    s = r.choice(makers)()
    k = r.random()
    if k < 0.4: emit(s)
    elif k < 0.8: emit(mutate(s))
    elif k < 0.9:  # affixes and nesting
        emit(r.choice(['?', '', '']) + s + r.choice([';', '', '']))
    else:
        inner = s
        for _ in range(r.randint(1, int(sys.argv[3]) if len(sys.argv) > 3 else 40)):
            inner = r.choice(['SetValue(order.total, ?%s)', '(%s)', '#{-> : %s;}', 'IIf(1, ?%s, 0)', 'abs(%s)', '%s+1', '#{->%s:1;}']) % inner
        emit(inner if r.random() < .5 else mutate(inner))
sys.stdout.write('\n'.join(out) + '\n')
