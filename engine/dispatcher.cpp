// filled in as the engine grows
