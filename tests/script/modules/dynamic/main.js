import('./lib.js').then(function (ns) {
  print(ns[Symbol.toStringTag], ns.x, ns.default);
  return import('./lib.js');
}).then(function (again) {
  print('again', again.x);
});
