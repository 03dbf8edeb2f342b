// Object-heavy work: Object.keys, assign and defineProperty, then 100,000 promise reactions
// (an engine without promises runs the same reactions from a queue of its own).
var total = 0, records = [];
for (var i = 0; i < 20000; i++) {
  var o = Object.assign({}, {id: i, name: "r" + i}, i % 2 ? {odd: true} : {even: true});
  Object.defineProperty(o, "double", {value: i * 2, enumerable: i % 3 === 0, configurable: true});
  Object.defineProperty(o, "label", {get: function () { return this.name + "!"; }, enumerable: true});
  records.push(o);
}
for (var round = 0; round < 5; round++)
  for (i = 0; i < records.length; i++) {
    var keys = Object.keys(records[i]);
    total = (total + keys.length * (round + 1) + records[i].label.length + records[i]["double"]) % 1000000007;
    var copy = Object.assign({}, records[i]);
    total = (total + Object.keys(copy).length) % 1000000007;
  }
function step(k) { return function (v) { return (v * 31 + k) % 1000003; }; }
function finish(v) { print("objects " + total + " " + v); }
if (typeof Promise === "function") {
  var p = Promise.resolve(1);
  for (i = 0; i < 100000; i++) p = p.then(step(i));
  p.then(finish);
} else {
  var queue = [], value = 1;
  for (i = 0; i < 100000; i++) queue.push(step(i));
  for (i = 0; i < queue.length; i++) value = queue[i](value);
  finish(value);
}
