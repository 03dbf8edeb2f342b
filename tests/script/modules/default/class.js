export default class { get kind() { return 'k'; } }
export const named = 'n';
