function* g() { try { yield 1; yield* [2, 3] } finally { yield 4 } } var i = g(); i.next(); i.return(5); i.next();
for (var v of g()) {} var e = eval("var z = 1; z + 1"); with ({ x: 1 }) { x++ }
function h() { return arguments.length + h.bind(null, 1).length } h.apply(null, { length: 3 });
