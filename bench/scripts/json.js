// JSON.parse and JSON.stringify of the generated document DOC (set before
// this text): the value read, written back compact and indented, and both
// texts read again. Engines differ in the indented form (the space after a
// colon, empty containers), so it is checked by reading it back.
function digest(s) {
  var h = 0, i;
  for (i = 0; i < s.length; i += 61) h = (h * 31 + s.charCodeAt(i)) >>> 0;
  return s.length + " " + h;
}
var value = JSON.parse(DOC);
var compact = JSON.stringify(value);
var again = JSON.parse(compact);
var indented = JSON.stringify(again, null, 2);
print("records " + value.length + " " + again.length);
print("compact " + digest(compact));
print("indented " + (JSON.stringify(JSON.parse(indented)) === compact));
var last = again[again.length - 1];
print("last " + last.id + " " + last.name + " " + last.score + " " + last.tags.join("|"));
