print('z');
