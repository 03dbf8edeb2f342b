var a = [5, 1, , 4, [2, [3]]]; a.push(a); a.flat(2); a.sort(function (x, y) { a.length = 2; return 0 });
[1, 2, 3].copyWithin(1).toSpliced(0, 1, 9).map(String).join(); Array.from("abc"); Array(3).fill(0).concat([1]);
var o = { length: 3, 0: 1 }; Array.prototype.splice.call(o, 0, 1, 2, 3); [].concat.apply([], [[1], [2]]);
