export default 'lib default';
