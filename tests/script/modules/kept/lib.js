export var x = 1;
export default 'd';
