quorvelSearchRoots(0,"0240004002");
