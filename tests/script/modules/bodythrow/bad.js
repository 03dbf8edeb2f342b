print('bad runs');
throw new Error('boom');
