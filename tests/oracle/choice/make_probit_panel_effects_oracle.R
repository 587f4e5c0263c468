# Reference values of the random-effects probit's partial effects at the means (;Marginal
# effects after PROBIT;Pds=): delta = sqrt(1 - Rho) phi(sqrt(1 - Rho) b'x) b with its
# delta-method covariance, the Jacobian by numDeriv, from the estimates and covariance that
# make_probit_panel_oracle.R stored for the generated panel.
# Run: Rscript make_probit_panel_effects_oracle.R > probit_panel_effects_reference.txt
suppressMessages(library(numDeriv))
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_probit_panel_effects_oracle.R with", R.version.string, "\n")
ref <- readLines("probit_panel_reference.txt")
get <- function(k) {
  line <- grep(paste0("^", k, " "), ref, value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0("^", k, " "), "", line)), " +")[[1]])
}
b <- get("gen.b"); V <- matrix(get("gen.varb"), 4, 4, byrow = TRUE)
xbar <- c(1, mean(get("gen.x1")), mean(get("gen.x2")))
eff <- function(p) { s <- sqrt(1 - p[4]); s * dnorm(s * sum(p[1:3] * xbar)) * p[1:3] }
G <- jacobian(eff, b)
out("gen.me", eff(b)[2:3])
out("gen.mese", sqrt(diag(G %*% V %*% t(G)))[2:3])
# PARTIALS;Effects:x1 after the fit (type 34): the average over the sample of
# sqrt(1 - Rho) phi(sqrt(1 - Rho) x'b) b_x1, with its delta-method standard error.
X <- cbind(1, get("gen.x1"), get("gen.x2"))
ape <- function(p) { s <- sqrt(1 - p[4]); mean(s * dnorm(s * drop(X %*% p[1:3]))) * p[2] }
Ga <- jacobian(ape, b)
out("gen.ape.x1", c(ape(b), sqrt(Ga %*% V %*% t(Ga))))
