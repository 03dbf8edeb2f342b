var s = 0; for (var i = 0; i < 1000; i++) { try { if (i % 7) continue; s += i } finally { s-- } }
while (1) { try { s++ } catch (e) {} }
