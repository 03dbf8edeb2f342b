export let x = 1;
export function bump() { x += 10; }
export default 'd';
