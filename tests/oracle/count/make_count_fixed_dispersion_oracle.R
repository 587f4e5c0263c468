# Reference values for NEGBIN with the dispersion held at a given value (;Dsp=alpha,
# tests/engine/count/count_key_walk_test.cpp): MASS::negative.binomial(theta = 1/alpha) in glm
# fits the slopes at that alpha; its log-likelihood is the NB2 log-likelihood at the estimates.
# Data: biochem.csv (pscl's bioChemists, written by make_count_oracle.R).
# Run from this folder: Rscript make_count_fixed_dispersion_oracle.R
suppressMessages(library(MASS))
bio <- read.csv("biochem.csv", row.names = 1)
out <- file("count_fixed_dispersion_reference.txt", "w")
writeLines(sprintf("# made by tests/oracle/count/make_count_fixed_dispersion_oracle.R with R %s (MASS %s), data biochem.csv",
                   paste(R.version$major, R.version$minor, sep = "."), packageVersion("MASS")), out)
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
for (alpha in c(0.5, 2)) {
  m <- glm(art ~ fem + mar + kid5 + phd + ment, data = bio,
           family = negative.binomial(theta = 1 / alpha),
           control = glm.control(epsilon = 1e-14, maxit = 200))
  mu <- fitted(m)
  ll <- sum(dnbinom(bio$art, size = 1 / alpha, mu = mu, log = TRUE))
  tag <- sprintf("dsp%g", alpha)
  put(paste0(tag, ".b"), coef(m))
  put(paste0(tag, ".logl"), ll)
}
close(out)
