// Closures: counters, adders, composition and callbacks over arrays.
function counter() { var n = 0; return function () { return ++n; }; }
function adder(k) { return function (x) { return x + k; }; }
function compose(f, g) { return function (x) { return f(g(x)); }; }
var total = 0;
for (var round = 0; round < 2000; round++) {
  var next = counter(), add = compose(adder(round & 7), adder(1));
  for (var i = 0; i < 100; i++) total = (total + add(next())) % 1000000007;
}
var values = [];
for (i = 0; i < 5000; i++) values.push(i);
for (round = 0; round < 20; round++) {
  var scale = round + 1;
  total += values.map(function (v) { return v * scale; })
                 .filter(function (v) { return v % 3 === 0; })
                 .reduce(function (a, v) { return (a + v) % 1000003; }, 0);
  values.forEach(function (v, k) { if (k % 1000 === 0) total += v; });
}
print("closures " + total);
