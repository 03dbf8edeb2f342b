// indexOf and lastIndexOf scans of a large text for short and long needles.
var alphabet = "abcdefghijklmnopqrstuvwxyz", seed = 7, chunks = [];
for (var i = 0; i < 100000; i++) {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  chunks.push(alphabet.charAt(seed % 26) + alphabet.charAt((seed >> 8) % 26) + alphabet.charAt((seed >> 16) % 20));
}
var text = chunks.join(""), needles = ["abc", "zz", "qx", "hello", "mno", "e", "thequickbrownfox", "kkk"];
var total = 0;
for (var round = 0; round < 10; round++)
  for (var n = 0; n < needles.length; n++) {
    var at = text.indexOf(needles[n]), found = 0;
    while (at >= 0) { found++; at = text.indexOf(needles[n], at + 1); }
    total += found * (n + 1);
    total += text.lastIndexOf(needles[n]) + text.lastIndexOf(needles[n], text.length >> 1);
  }
print("indexof " + total + " " + text.length);
