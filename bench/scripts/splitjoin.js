// Split and join of a large text, with substring and case work on the pieces.
var words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"], parts = [];
for (var i = 0; i < 200000; i++) parts.push(words[(i * 7) & 7] + (i % 100));
var text = parts.join(" "), h = 0;
for (var round = 0; round < 5; round++) {
  var pieces = text.split(" ");
  h = (h + pieces.length) % 1000000007;
  var joined = pieces.join(",");
  var fields = joined.split(",");
  for (i = 0; i < fields.length; i += 101) h = (h * 31 + fields[i].length + fields[i].charCodeAt(0)) % 1000000007;
  var upper = fields.slice(0, 5000).join("-").toUpperCase().split("-");
  h = (h + upper.length + upper[upper.length - 1].length) % 1000000007;
  var chars = joined.substring(0, 100000).split("");
  h = (h + chars.length + chars.reverse().join("").indexOf("ateb")) % 1000000007;
}
print("splitjoin " + h + " " + text.length);
