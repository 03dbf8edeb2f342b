// Building large texts by concatenation, then reading them back by units.
var words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"], h = 0, size = 0;
for (var round = 0; round < 20; round++) {
  var text = "";
  for (var i = 0; i < 6000; i++) {
    text += words[(i + round) & 7];
    text += i % 10 === 9 ? "\n" : " ";
  }
  var lines = "";
  for (i = 0; i < 1000; i++) lines = lines + "line " + i + ": " + words[i % 8].toUpperCase() + "\n";
  for (i = 0; i < text.length; i += 13) h = (h * 31 + text.charCodeAt(i)) % 1000000007;
  for (i = 0; i < lines.length; i += 11) h = (h * 31 + lines.charCodeAt(i)) % 1000000007;
  size += text.length + lines.length;
}
print("concat " + size + " " + h);
