// Allocation of many small objects: binary trees made, walked and dropped.
function Node(left, right) { this.left = left; this.right = right; }
function make(depth) { return depth === 0 ? new Node(null, null) : new Node(make(depth - 1), make(depth - 1)); }
function count(node) { return node.left === null ? 1 : 1 + count(node.left) + count(node.right); }
var longLived = make(12), total = 0;
for (var d = 4; d <= 12; d += 2) {
  var iterations = 1 << (12 - d + 3);
  for (var i = 0; i < iterations; i++) total += count(make(d));
}
var list = [];
for (var k = 0; k < 100000; k++) list.push({id: k, name: "n" + (k % 100), tags: [k & 7, k & 3]});
for (k = 0; k < list.length; k++) total += list[k].tags[0] + list[k].name.length;
print("trees " + total + " " + count(longLived));
