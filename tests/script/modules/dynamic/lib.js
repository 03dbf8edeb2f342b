export let x = 'before';
export default 'dflt';
x = 'after';
