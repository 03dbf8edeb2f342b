// Sorting: numbers with a comparator, strings in the default order, records by key, and a quicksort.
var seed = 42;
function random() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed; }
function check(list) { var h = 0; for (var i = 0; i < list.length; i += 7) h = (h * 31 + (list[i] % 1000)) % 1000000007; return h; }
function quicksort(a, lo, hi) {
  while (lo < hi) {
    var p = a[(lo + hi) >> 1], i = lo, j = hi;
    while (i <= j) {
      while (a[i] < p) i++;
      while (a[j] > p) j--;
      if (i <= j) { var t = a[i]; a[i] = a[j]; a[j] = t; i++; j--; }
    }
    if (j - lo < hi - i) { quicksort(a, lo, j); lo = i; } else { quicksort(a, i, hi); hi = j; }
  }
}
var numbers = [], words = [], records = [], own = [], i;
for (i = 0; i < 60000; i++) numbers.push(random() % 100000);
for (i = 0; i < 20000; i++) words.push("w" + (random() % 50000));
for (i = 0; i < 20000; i++) records.push({key: random() % 1000, at: i});
for (i = 0; i < 60000; i++) own.push(random() % 100000);
numbers.sort(function (a, b) { return a - b; });
words.sort();
records.sort(function (a, b) { return a.key - b.key || a.at - b.at; });
quicksort(own, 0, own.length - 1);
var h = check(numbers) + check(own);
for (i = 0; i < words.length; i += 97) h = (h * 7 + words[i].length + words[i].charCodeAt(words[i].length - 1)) % 1000000007;
for (i = 0; i < records.length; i += 13) h = (h + records[i].key * 3 + records[i].at) % 1000000007;
print("sorting " + h);
