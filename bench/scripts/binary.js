// Numeric kernels over typed arrays: a Float64Array matrix product, an
// Int32Array sieve and prefix sums, and a DataView written and read back in
// both byte orders.
function matrix(n, seed) {
  var m = new Float64Array(n * n);
  for (var i = 0; i < n * n; i++) m[i] = ((i * 2654435761 + seed) % 1000) / 100 - 5;
  return m;
}
function multiply(a, b, n) {
  var c = new Float64Array(n * n);
  for (var i = 0; i < n; i++)
    for (var k = 0; k < n; k++) {
      var x = a[i * n + k], row = k * n, out = i * n;
      for (var j = 0; j < n; j++) c[out + j] += x * b[row + j];
    }
  return c;
}
function sieve(n) {
  var flags = new Int32Array(n + 1), count = 0, i, j;
  for (i = 2; i <= n; i++)
    if (flags[i] === 0) {
      count++;
      for (j = i * 2; j <= n; j += i) flags[j] = 1;
    }
  var sums = new Int32Array(n + 1);
  for (i = 1; i <= n; i++) sums[i] = (sums[i - 1] + (flags[i] ? 0 : i)) | 0;
  return count + " " + sums[n];
}
function bytes(n) {
  var view = new DataView(new ArrayBuffer(n * 24)), i, h = 0, s = 0;
  for (i = 0; i < n; i++) {
    view.setUint32(i * 24, (i * 2654435761) >>> 0, (i & 1) === 0);
    view.setInt16(i * 24 + 4, i - 30000);
    view.setUint8(i * 24 + 6, i & 255);
    view.setInt8(i * 24 + 7, -(i & 127));
    view.setFloat64(i * 24 + 8, Math.sqrt(i) * 1.5, true);
    view.setFloat32(i * 24 + 16, i / 8);
    view.setInt32(i * 24 + 20, i * -7, true);
  }
  for (i = 0; i < n; i++) {
    h = (h ^ view.getUint32(i * 24, (i & 1) === 0)) >>> 0;
    h = (h + view.getInt16(i * 24 + 4) + view.getUint16(i * 24 + 6, true) + view.getInt32(i * 24 + 4)) >>> 0;
    h = (h * 33 + view.getInt8(i * 24 + 7)) >>> 0;
    s += Math.floor(view.getFloat64(i * 24 + 8, true)) + view.getFloat32(i * 24 + 16) + view.getInt32(i * 24 + 20, true);
  }
  return h + " " + Math.round(s);
}
var n = 120, c = multiply(matrix(n, 1), matrix(n, 7), n), trace = 0, total = 0;
for (var i = 0; i < n; i++) trace += c[i * n + i];
for (i = 0; i < n * n; i++) total += Math.abs(c[i]);
print("matrix " + trace.toFixed(4) + " " + total.toFixed(4));
print("sieve " + sieve(2000000));
print("bytes " + bytes(300000));
