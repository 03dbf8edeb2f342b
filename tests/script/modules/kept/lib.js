// Modules the reduced cases of the test262 failure list import.
export var x = 1;
export default 'd';
