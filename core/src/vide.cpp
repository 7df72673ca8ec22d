namespace vartel {}
