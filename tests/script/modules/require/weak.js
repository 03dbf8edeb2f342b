export default 'weak default';
