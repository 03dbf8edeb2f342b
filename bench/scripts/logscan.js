// A regular-expression scan of the generated log LOG: match, replace with a template, split.
var line = /^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)\.\d+ (INFO|WARN|ERROR|DEBUG) \[([\w-]+)\] (.*)$/gm;
var counts = {INFO: 0, WARN: 0, ERROR: 0, DEBUG: 0}, workers = 0, m, h = 0;
while ((m = line.exec(LOG)) !== null) {
  counts[m[3]]++;
  if (m[4].charAt(m[4].length - 1) === "7") workers++;
}
var times = LOG.match(/ in \d+ ms/g);
for (var i = 0; i < times.length; i += 97) h = (h * 31 + times[i].length) % 1000000007;
var shortened = LOG.replace(/(\d+)\.(\d+)\.(\d+)\.(\d+)/g, "$4.$3.x.x");
var tagged = LOG.replace(/\[(worker-\d+)\] request (\d+)/g, "<$2@$1>");
var lines = LOG.split(/\r?\n/), errors = 0;
for (i = 0; i < lines.length; i++) if (/ERROR|WARN/.test(lines[i])) errors++;
var fields = lines[lines.length >> 1].split(/\s+/);
print("logscan " + counts.INFO + " " + counts.WARN + " " + counts.ERROR + " " + counts.DEBUG + " " + workers + " " +
      times.length + " " + h + " " + shortened.length + " " + tagged.length + " " + lines.length + " " + errors + " " + fields.length);
