var m = import.meta;
print(m.uri === m.url, m.uri.slice(-15), m.__dirname.slice(-9), m.__filename, m.id);
print(this === m);
