// Numeric loops over arrays: a sieve, matrix products and an integer mix.
function sieve(n) {
  var flags = [], count = 0, i, j;
  for (i = 0; i <= n; i++) flags.push(true);
  for (i = 2; i <= n; i++)
    if (flags[i]) {
      count++;
      for (j = i + i; j <= n; j += i) flags[j] = false;
    }
  return count;
}
function matrix(n, seed) {
  var m = [];
  for (var i = 0; i < n; i++) {
    var row = [];
    for (var j = 0; j < n; j++) row.push((i * 31 + j * 17 + seed) % 10);
    m.push(row);
  }
  return m;
}
function multiply(a, b, n) {
  var c = [];
  for (var i = 0; i < n; i++) {
    var row = [];
    for (var j = 0; j < n; j++) {
      var s = 0;
      for (var k = 0; k < n; k++) s += a[i][k] * b[k][j];
      row.push(s);
    }
    c.push(row);
  }
  return c;
}
var sum = sieve(100000);
var c = multiply(matrix(40, 1), matrix(40, 2), 40);
for (var i = 0; i < 40; i++) for (var j = 0; j < 40; j++) sum = (sum + c[i][j] * (i + j)) % 1000000007;
var h = 0, data = [];
for (i = 0; i < 100000; i++) data.push((i * 2654435761) >>> 0);
for (var r = 0; r < 4; r++)
  for (i = 0; i < data.length; i++) h = ((h ^ data[i]) * 16777619 + r) >>> 0;
print("numeric " + sum + " " + h);
