export var x = 2;
