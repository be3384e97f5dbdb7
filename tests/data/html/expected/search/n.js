quorvelSearchNumbers(128,"2:");
