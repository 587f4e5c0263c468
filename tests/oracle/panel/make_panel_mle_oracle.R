# Reference values of the one-way random-effects regression by maximum likelihood on plm's
# Grunfeld data (grunfeld.csv): nlme's lme(inv ~ value + capital, random = ~1 | firm,
# method = "ML"), and the same without regressors (inv ~ 1). Writes panel_mle_reference.txt
# ("key v1 v2 ..." lines).
# Run: Rscript make_panel_mle_oracle.R (from this folder).
suppressMessages(library(nlme))
out <- c(sprintf("# R %s.%s nlme %s ; %s", R.version$major, R.version$minor,
                 packageVersion("nlme"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))
d <- read.csv("grunfeld.csv")
m <- lme(inv ~ value + capital, random = ~1 | firm, data = d, method = "ML",
         control = lmeControl(opt = "optim", reltol = 1e-14, msMaxIter = 1000))
cf <- fixef(m)
put("mle.b", c(cf["value"], cf["capital"], cf["(Intercept)"]))
put("mle.se", sqrt(diag(vcov(m)))[c("value", "capital", "(Intercept)")])
put("mle.components", c(m$sigma^2, as.numeric(getVarCov(m))))  # s2e, s2u
put("mle.logl", as.numeric(logLik(m)))
# Without regressors: the constant and the two components alone.
m0 <- lme(inv ~ 1, random = ~1 | firm, data = d, method = "ML",
          control = lmeControl(opt = "optim", reltol = 1e-14, msMaxIter = 1000))
put("mle0.b", fixef(m0))
put("mle0.se", sqrt(diag(vcov(m0))))
put("mle0.components", c(m0$sigma^2, as.numeric(getVarCov(m0))))
put("mle0.logl", as.numeric(logLik(m0)))
writeLines(out, "panel_mle_reference.txt")
