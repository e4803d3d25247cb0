// The trigger configuration schema carried in the program: for each trigger type the keys of
// its configuration mapping, their kinds and limits, as the platform reads them.
namespace zelk::projectfile {

// A const object at namespace scope has internal linkage in C++, so the extern declaration before
// the definition is what lets other source files refer to this pointer. Without it the definition
// would stay private to this file and a reference from elsewhere would fail to link.
extern const char* const kTriggerSchemaDoc;
// Keys under types are compared with the lower-cased trigger type. A configuration key absent from
// a type's properties draws a warning in File::Normalize, so a new setting must be declared here;
// http declares none. A null in a type list lets the key be present without a value. The raw
// literal keeps backslashes for JSON to decode: \\d reaches the pattern as \d, and \\n?$ admits
// one trailing newline. The entry name pattern allows 1 + 61 + 1 = 63 characters. The not node of
// a stream name rejects zelk.jobs but leaves zelkjobs alone.
const char* const kTriggerSchemaDoc = R"json({
 "$comment": "Trigger configuration keys per trigger type, as the platform reads them.",
 "version": 1,
 "entry": {
  "type": "object",
  "required": [
   "type"
  ],
  "properties": {
   "enabled": {
    "type": [
     "boolean",
     "null"
    ]
   },
   "name": {
    "type": [
     "string",
     "null"
    ],
    "pattern": "^[a-z0-9]([-a-z0-9]{0,61}[a-z0-9])?\\n?$",
    "maxLength": 63
   },
   "type": {
    "type": "string"
   }
  }
 },
 "types": {
  "cdc": {
   "type": "object",
   "required": [
    "publication"
   ],
   "properties": {
    "publication": {
     "type": "string",
     "pattern": "^[a-z_][a-z0-9_]*\\n?$",
     "maxLength": 63
    },
    "slot": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[a-z0-9_]+\\n?$",
     "maxLength": 63
    },
    "create_publication": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "create_slot": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "operations": {
     "type": [
      "array",
      "null"
     ],
     "minItems": 1,
     "items": {
      "type": "string",
      "enum": [
       "insert",
       "update",
       "delete"
      ]
     }
    },
    "tables": {
     "type": [
      "array",
      "null"
     ],
     "maxItems": 100,
     "items": {
      "type": "string",
      "pattern": "^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?\\n?$",
      "maxLength": 127
     }
    },
    "status_interval": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^\\d+(ms|s|m|h)?\\n?$"
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "email": {
   "type": "object",
   "required": [
    "host",
    "username"
   ],
   "properties": {
    "host": {
     "type": "string",
     "pattern": "^[A-Za-z0-9.-]+\\n?$",
     "maxLength": 255
    },
    "username": {
     "type": "string",
     "maxLength": 255
    },
    "port": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 1,
     "maximum": 65535
    },
    "tls": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "implicit",
      "starttls",
      "none"
     ]
    },
    "mailbox": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 255
    },
    "after": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "mark_seen",
      "move",
      "delete"
     ]
    },
    "move_to": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 255
    },
    "include_raw": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "max_message_kb": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 16,
     "maximum": 51200
    },
    "poll_interval": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^\\d+(ms|s|m|h)?\\n?$"
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "http": {
   "type": "object",
   "properties": {}
  },
  "kafka": {
   "type": "object",
   "required": [
    "brokers",
    "topic"
   ],
   "properties": {
    "brokers": {
     "type": "array",
     "minItems": 1,
     "maxItems": 20,
     "items": {
      "type": "string",
      "pattern": "^[A-Za-z0-9._-]+:\\d{1,5}\\n?$",
      "maxLength": 255
     }
    },
    "topic": {
     "type": "string",
     "pattern": "^[A-Za-z0-9._-]+\\n?$",
     "maxLength": 249
    },
    "group_id": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 255
    },
    "start_from": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "earliest",
      "latest"
     ]
    },
    "max_wait": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^\\d+(ms|s|m|h)?\\n?$"
    },
    "sasl": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "mechanism": {
       "type": [
        "string",
        "null"
       ],
       "enum": [
        "plain",
        "scram-sha-256",
        "scram-sha-512"
       ]
      },
      "username": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 255
      }
     }
    },
    "tls": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "enabled": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "insecure_skip_verify": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "ca_pem": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 16384
      }
     }
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "mqtt": {
   "type": "object",
   "required": [
    "broker",
    "topic"
   ],
   "properties": {
    "broker": {
     "type": "string",
     "pattern": "^(tcp|ssl|tls|ws|wss|mqtt|mqtts)://",
     "maxLength": 1000
    },
    "topic": {
     "type": "string",
     "maxLength": 65535
    },
    "qos": {
     "type": [
      "integer",
      "null"
     ],
     "enum": [
      "0",
      "1",
      "2"
     ]
    },
    "client_id": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9_-]+\\n?$",
     "maxLength": 23
    },
    "clean_session": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "shared_group": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9_-]+\\n?$",
     "maxLength": 255
    },
    "username": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 255
    },
    "tls": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "enabled": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "insecure_skip_verify": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "ca_pem": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 16384
      }
     }
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "nats": {
   "type": "object",
   "required": [
    "subject",
    "url"
   ],
   "properties": {
    "url": {
     "type": "string",
     "pattern": "^(nats|tls|ws|wss)://",
     "maxLength": 1000
    },
    "subject": {
     "type": "string",
     "pattern": "^[^\\s]+\\n?$",
     "maxLength": 255
    },
    "queue_group": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9._-]+\\n?$",
     "maxLength": 255
    },
    "stream": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9_-]+\\n?$",
     "maxLength": 255
    },
    "durable": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9_-]+\\n?$",
     "maxLength": 255
    },
    "deliver": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "new",
      "all"
     ]
    },
    "ack_wait": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^\\d+(ms|s|m|h)?\\n?$"
    },
    "auth": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "mode": {
       "type": [
        "string",
        "null"
       ],
       "enum": [
        "none",
        "user",
        "token",
        "nkey",
        "creds"
       ]
      },
      "user": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 255
      }
     }
    },
    "tls": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "enabled": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "insecure_skip_verify": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "ca_pem": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 16384
      }
     }
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "platform_event": {
   "type": "object",
   "required": [
    "events"
   ],
   "properties": {
    "events": {
     "type": "array",
     "minItems": 1,
     "items": {
      "type": "string",
      "enum": [
       "deployment.finished",
       "deployment.failed",
       "alert.fired",
       "alert.resolved",
       "runtime.patch_available",
       "cost.limit_reached",
       "environment.promotion.pending_approval",
       "environment.promotion.approved",
       "environment.promotion.rejected",
       "environment.promotion.deployed",
       "environment.promotion.failed",
       "*"
      ]
     }
    },
    "projects": {
     "type": [
      "array",
      "null"
     ],
     "maxItems": 100,
     "items": {
      "type": "string",
      "minLength": 26,
      "maxLength": 26
     }
    },
    "retention_days": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 1
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "queue": {
   "type": "object",
   "required": [
    "stream"
   ],
   "properties": {
    "stream": {
     "type": "string",
     "pattern": "^[a-zA-Z0-9._-]+\\n?$",
     "maxLength": 255,
     "not": {
      "pattern": "^zelk\\."
     }
    },
    "start_from": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "earliest",
      "latest"
     ]
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "rabbitmq": {
   "type": "object",
   "required": [
    "queue"
   ],
   "properties": {
    "queue": {
     "type": "string",
     "maxLength": 255
    },
    "declare": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "prefetch": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 1,
     "maximum": 1000
    },
    "bindings": {
     "type": [
      "array",
      "null"
     ],
     "maxItems": 20,
     "items": {
      "type": "array",
      "required": [
       "exchange"
      ],
      "properties": {
       "exchange": {
        "type": "string",
        "maxLength": 255
       },
       "routing_key": {
        "type": [
         "string",
         "null"
        ],
        "maxLength": 255
       }
      }
     }
    },
    "tls": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "enabled": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "insecure_skip_verify": {
       "type": [
        "boolean",
        "null"
       ]
      },
      "ca_pem": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 16384
      }
     }
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "s3": {
   "type": "object",
   "required": [
    "bucket",
    "endpoint"
   ],
   "properties": {
    "endpoint": {
     "type": "string",
     "pattern": "^(https?://)?[A-Za-z0-9.-]+(:\\d{1,5})?/?\\n?$",
     "maxLength": 255
    },
    "bucket": {
     "type": "string",
     "pattern": "^[a-z0-9][a-z0-9.-]+\\n?$",
     "minLength": 3,
     "maxLength": 63
    },
    "region": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 64
    },
    "prefix": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 1024
    },
    "events": {
     "type": [
      "array",
      "null"
     ],
     "minItems": 1,
     "items": {
      "type": "string",
      "enum": [
       "created",
       "updated",
       "deleted"
      ]
     }
    },
    "path_style": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "secure": {
     "type": [
      "boolean",
      "null"
     ]
    },
    "poll_interval": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^\\d+(ms|s|m|h)?\\n?$"
    },
    "start_from": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "earliest",
      "latest"
     ]
    },
    "checkpoint_key": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 1024
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "schedule": {
   "type": "object",
   "required": [
    "cron"
   ],
   "properties": {
    "cron": {
     "type": "string",
     "format": "cron"
    },
    "timezone": {
     "type": [
      "string",
      "null"
     ],
     "maxLength": 64,
     "format": "timezone"
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "topic": {
   "type": "object",
   "required": [
    "topic"
   ],
   "properties": {
    "topic": {
     "type": "string",
     "pattern": "^[A-Za-z0-9][A-Za-z0-9._-]{0,99}\\n?$",
     "maxLength": 100
    },
    "start_from": {
     "type": [
      "string",
      "null"
     ],
     "enum": [
      "earliest",
      "latest"
     ]
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "webhook": {
   "type": "object",
   "required": [
    "verify"
   ],
   "properties": {
    "verify": {
     "type": "string",
     "enum": [
      "none",
      "stripe",
      "github",
      "slack",
      "hmac"
     ]
    },
    "hmac": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "algorithm": {
       "type": [
        "string",
        "null"
       ],
       "enum": [
        "sha256",
        "sha1",
        "sha512"
       ]
      },
      "encoding": {
       "type": [
        "string",
        "null"
       ],
       "enum": [
        "hex",
        "base64"
       ]
      },
      "header": {
       "type": [
        "string",
        "null"
       ],
       "pattern": "^[A-Za-z0-9-]+\\n?$",
       "maxLength": 100
      },
      "prefix": {
       "type": [
        "string",
        "null"
       ],
       "maxLength": 32
      }
     }
    },
    "delivery_id_header": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[A-Za-z0-9-]+\\n?$",
     "maxLength": 100
    },
    "tolerance_seconds": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 0,
     "maximum": 86400
    },
    "max_body_kb": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 1
    },
    "retention_days": {
     "type": [
      "integer",
      "null"
     ],
     "minimum": 1
    },
    "delivery": {
     "type": [
      "array",
      "null"
     ],
     "properties": {
      "concurrency": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 32
      },
      "max_retries": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 0,
       "maximum": 20
      },
      "retry_backoff_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 300
      },
      "retry_backoff_max_seconds": {
       "type": [
        "integer",
        "null"
       ],
       "minimum": 1,
       "maximum": 3600
      }
     }
    }
   }
  },
  "workflow": {
   "type": "object",
   "properties": {
    "queue_stream": {
     "type": [
      "string",
      "null"
     ],
     "pattern": "^[a-zA-Z0-9._-]+\\n?$",
     "maxLength": 255,
     "not": {
      "pattern": "^zelk\\."
     }
    }
   }
  }
 }
})json";

}  // namespace zelk::projectfile
