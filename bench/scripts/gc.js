// The collector: 1,000,000 live objects built and kept while garbage is made and some of the
// live ones replaced; the longest gap between checks of the clock is the longest pause.
var live = [], longest = 0, last = Date.now(), total = 0;
function tick() {
  var now = Date.now();
  if (now - last > longest) longest = now - last;
  last = now;
}
for (var i = 0; i < 1000000; i++) {
  live.push({id: i, next: null});
  if ((i & 1023) === 0) tick();
}
for (var round = 0; round < 1000000; round++) {
  var garbage = {a: round, b: [round, round + 1]};
  total = (total + garbage.b[1]) % 1000000007;
  if ((round & 7) === 0) live[(round * 7919) % 1000000] = {id: round, next: garbage};
  if ((round & 1023) === 0) tick();
}
for (i = 0; i < live.length; i += 1000) total = (total + live[i].id) % 1000000007;
print("gc " + live.length + " " + total);
print("# pause " + longest);
