-- A CORS preflight from the page named by ORIGIN.
wrk.method = "OPTIONS"
wrk.headers["Origin"] = os.getenv("ORIGIN")
wrk.headers["Access-Control-Request-Method"] = "GET"
wrk.headers["Access-Control-Request-Private-Network"] = "true"
