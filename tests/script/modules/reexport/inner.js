export let x = 'one';
export function bump() { x = 'two'; }
export default 'inner default';
